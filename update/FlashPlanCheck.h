#pragma once

#include "update/FlashDriverFile.h"
#include "update/StepList.h"

#include <string>
#include <vector>

/** Whether the flash steps of an update, planned ahead pass by pass, can all
    be carried out on the driver's sector table without undoing each other.

    Each step that touches the flash (WriteRegion, WriteRegionNoErase,
    WriteZeros, ReadBack, EraseOnly) must start inside the table and end, as
    the transfer cuts it at the end of the table, within the table counted from
    address 0: its page (0x20000 bytes each) plus its range. A later pass may
    not erase or write over flash that an earlier pass wrote, unless the later
    pass writes the same bytes of firmwarePath there again.

    False when a step lies outside the table or a later pass would undo an
    earlier one; the update is then refused before anything is erased.
*/
bool flashPlanIsSound (const std::vector<StepList>& passes, const std::vector<FlashSector>& sectors,
                       const std::string& firmwarePath);
