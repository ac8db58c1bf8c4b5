// Replays inputs through the fuzz target this is linked with, built without
// libFuzzer: the ordinary test run gives every crash reproducer that fuzzing
// found (fuzz/reproducers/<target>/) to the target's own entry, so that the
// fault, once fixed, stays fixed.
//
//   replay-<target> FILE-OR-FOLDER...
//
// Each file of a folder is one input, in name order; a file whose name
// starts with README is the folder's note, not an input. A target that finds
// a fault aborts (or a sanitizer reports it), and the test fails; the name of
// the input it was replaying is the last line printed.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv) __attribute__ ((weak));

namespace
{
int replay (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    if (! in)
    {
        std::fprintf (stderr, "cannot read %s\n", file.string().c_str());
        return 1;
    }
    const std::vector<char> bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };

    std::printf ("replaying %s (%zu bytes)\n", file.string().c_str(), bytes.size());
    std::fflush (stdout);
    static const std::uint8_t none = 0;
    LLVMFuzzerTestOneInput (bytes.empty() ? &none : reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize (&argc, &argv);

    int replayed = 0, failures = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path given (argv[i]);
        std::error_code error;
        if (! std::filesystem::is_directory (given, error))
        {
            failures += replay (given);
            ++replayed;
            continue;
        }

        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator (given, error))
            if (entry.is_regular_file() && entry.path().filename().string().rfind ("README", 0) != 0)
                files.push_back (entry.path());
        if (error)
        {
            std::fprintf (stderr, "cannot list %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }

        std::sort (files.begin(), files.end());
        for (const auto& file : files)
        {
            failures += replay (file);
            ++replayed;
        }
    }

    std::printf ("%d input(s) replayed\n", replayed);
    return failures == 0 ? 0 : 1;
}
