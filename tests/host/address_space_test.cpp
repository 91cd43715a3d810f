// The instrument in a process that has little address space left, as in a 32-bit simulator: loading
// a map file and drawing frames never end the process. Each case runs in a child process whose
// address space is limited (setrlimit), the way a host may find itself short of memory. The tests
// write their files in small pieces, so that the memory allocator holds no large freed block that
// could serve the instrument in the child without new address space.
#include "render_fixture.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Address space the process has mapped now, bytes.
size_t MappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) std::abort();
    std::fclose(statm);
    return size_t(pages) * size_t(sysconf(_SC_PAGESIZE));
}

// Lets the process map only `extra` bytes more than it has now (the hard limit stays, so the soft one
// can be raised again).
void LimitAddressSpace(size_t extra) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = MappedBytes() + extra;
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::abort();
}

void LiftAddressSpaceLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::abort();
}

class AddressSpace : public Render {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP()
            << "AddressSanitizer reserves its own address space: limits are tested in the default build";
#endif
        ::testing::FLAGS_gtest_death_test_style = "fast";
    }
};

// A file of blank record lines under an absurd line count costs nothing per line: the library loads
// with 64 MB of address space to spare, where it once needed more than a gigabyte.
TEST_F(AddressSpace, BlankLinesLoadInLittleSpace) {
    std::FILE* file = std::fopen("data/world_coast.dat", "w");
    std::fputs("2147483647 1 30\n", file);
    for (int i = 0; i < 10'000'000; ++i)
        std::fputc('\n', file);
    std::fclose(file);
    EXPECT_EXIT(
        {
            LimitAddressSpace(64 << 20);
            Start();
            Click(CoastlinesKey);
            Draw(3);
            std::exit(host.framesDrawn == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A line of a million points (16 MB) loads; with 4 MB to spare, the frame that would select it
// draws without it. Once memory is there again, a new selection draws it.
TEST_F(AddressSpace, ALineThatCannotBeSelectedIsLeftOutOfTheFrame) {
    // Written point by point: no large block freed by the test may serve the instrument's selection.
    std::FILE* file = std::fopen("data/world_coast.dat", "w");
    std::fputs("1 1 30\n0 19.5 9.99 20.5 10.01 1000000\n", file);
    for (int i = 0; i < 1'000'000; ++i)
        std::fprintf(file, "%.6f 10.0\n", 19.5 + i * 1e-6);
    std::fclose(file);
    EXPECT_EXIT(
        {
            Start();
            LimitAddressSpace(4 << 20);
            Click(CoastlinesKey);
            Draw(2);
            if (host.framesDrawn != 2) std::exit(2);
            if (!PixelsOf(Amber).empty()) std::exit(3);
            LiftAddressSpaceLimit();
            Click(ZoomInKey); // a new range starts a new selection
            Draw(2);
            std::exit(host.framesDrawn == 4 && !PixelsOf(Amber).empty() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
