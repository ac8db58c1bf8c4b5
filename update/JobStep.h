#pragma once

#include <cstdint>
#include <string>

/** The kinds of device operation a job is made of. The numbers are fixed; 3, 8 and 9 are unused. */
enum class JobStepKind : int
{
    none = 0,
    upload = 1,
    start = 2,
    writeRegion = 4,
    writeZeros = 5,
    readBack = 6,
    compare = 7,
    eraseOnly = 10,
    writeRegionNoErase = 11
};

/** One device operation with its parameters.

    Addresses, file offsets and lengths are in 16-bit words (half the byte
    value), pages in units of 0x20000 bytes. The one exception is the
    reference offset of a compare step (p1), which is in bytes.

    | kind               | path                | p1        | p2          | p3    | p4     | path2          |
    | upload             | file to upload      |           |             |       |        |                |
    | start              |                     | value     |             |       |        |                |
    | writeRegion        | source file         | page      | file offset | start | length |                |
    | writeZeros         |                     | page      | zero offset | start | length |                |
    | readBack           | target file         | page      | start       | length|        |                |
    | compare            | firmware (unused)   | ref offset|             |       |        | read-back file |
    | eraseOnly          |                     | page      |             | start | length |                |
    | writeRegionNoErase | source file         | page      | file offset | start | length |                |
*/
struct JobStep
{
    JobStepKind kind = JobStepKind::none;
    std::string path;
    int p1 = 0, p2 = 0, p3 = 0, p4 = 0;
    std::string path2;
};

/** The bytes of flash a step covers, from its length in words: what a write
    or an erase changes, what a read-back reads; 0 for the other kinds. */
inline std::int64_t flashBytesOf (const JobStep& step)
{
    switch (step.kind)
    {
        case JobStepKind::writeRegion:
        case JobStepKind::writeRegionNoErase:
        case JobStepKind::writeZeros:
        case JobStepKind::eraseOnly:  return (std::int64_t) (step.p4 > 0 ? step.p4 : 0) * 2;
        case JobStepKind::readBack:   return (std::int64_t) (step.p3 > 0 ? step.p3 : 0) * 2;
        case JobStepKind::none:
        case JobStepKind::upload:
        case JobStepKind::start:
        case JobStepKind::compare:    break;
    }
    return 0;
}

/** What a running step reports it has done, as it goes: flash erased (an
    erase job's sectors), or a block read back and found equal to the image. */
enum class StepWork : int
{
    erased = 1,
    verified = 2
};
