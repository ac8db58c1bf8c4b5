#pragma once

#include "update/JobStep.h"

#include <cstddef>
#include <iterator>
#include <vector>

/** The steps of a job, held as runs rather than one record per step.

    A flash job repeats the same few steps for every 128 KiB block of the image
    (or every erase unit), with addresses that advance by a fixed amount: the
    list keeps each such run as its steps for the first block and how far each
    parameter moves per block, and makes the steps as they are asked for. Its
    memory does not grow with the image. Single steps are runs of one.

    Reads like a vector of steps: size(), operator[] and iteration give the
    steps by value, in order.
*/
class StepList
{
public:
    StepList() = default;
    StepList (std::initializer_list<JobStep> steps);
    StepList (const std::vector<JobStep>& steps);   // NOLINT: a list of steps is a step list

    /** One step of a run's block, and how far each of its four parameters
        moves from one block to the next. */
    struct Pattern
    {
        JobStep step;
        int advance[4] {};
    };

    void push_back (const JobStep& step);

    /** Adds count blocks of the given steps; block k has each parameter moved
        by k times its advance. Nothing is added for a count of 0 or less. */
    void addRun (std::vector<Pattern> patterns, int count);

    void append (const StepList& other);

    std::size_t size() const noexcept { return total; }
    bool empty() const noexcept { return total == 0; }
    void clear();

    JobStep operator[] (std::size_t index) const;

    std::vector<JobStep> toVector() const;

    class const_iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = JobStep;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = JobStep;

        const_iterator (const StepList& l, std::size_t i) : list (&l), index (i) {}
        JobStep operator*() const { return (*list)[index]; }
        const_iterator& operator++() { ++index; return *this; }
        bool operator== (const const_iterator& other) const { return index == other.index; }
        bool operator!= (const const_iterator& other) const { return index != other.index; }

    private:
        const StepList* list;
        std::size_t index;
    };

    const_iterator begin() const { return { *this, 0 }; }
    const_iterator end() const { return { *this, total }; }

private:
    struct Run
    {
        std::vector<Pattern> patterns;
        int count = 0;
        std::size_t first = 0;   // index of its first step in the list
    };

    std::vector<Run> runs;
    std::size_t total = 0;
};
