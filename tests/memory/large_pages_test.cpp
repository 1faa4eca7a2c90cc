// The large-page request covers exactly the whole 2 MB pages of a range, as
// the system records it for the mapping (/proc/self/smaps), and the vector
// helpers keep the vector's meaning.
#include "memory/large_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

// The address ranges within [low, high) of the mappings that carry the
// large-page request ("hg" among their flags).
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> advised_ranges(std::uintptr_t low,
                                                                      std::uintptr_t high) {
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::uintptr_t start = 0, end = 0;
    while (std::getline(smaps, line)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        const std::size_t dash = first.find('-');
        if (dash != std::string::npos && first.back() != ':') {
            start = std::stoull(first.substr(0, dash), nullptr, 16);
            end = std::stoull(first.substr(dash + 1), nullptr, 16);
        } else if (first == "VmFlags:") {
            for (std::string flag; in >> flag;)
                if (flag == "hg" && start < high && end > low) ranges.emplace_back(start, end);
        }
    }
    return ranges;
}

// A private anonymous mapping, unmapped at the end.
struct Mapping {
    explicit Mapping(std::size_t n) : bytes(n) {
        p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    ~Mapping() {
        if (p != MAP_FAILED) munmap(p, bytes);
    }
    std::uintptr_t begin() const { return reinterpret_cast<std::uintptr_t>(p); }
    void* p;
    std::size_t bytes;
};

TEST(LargePages, RequestCoversTheWhole2MBPagesOfTheRange) {
    {
        // Whether this system takes the request at all.
        Mapping probe(2 * kLargePage);
        ASSERT_NE(probe.p, MAP_FAILED);
        const std::uintptr_t page = (probe.begin() + kLargePage - 1) & ~(kLargePage - 1);
        if (madvise(reinterpret_cast<void*>(page), kLargePage, MADV_HUGEPAGE) != 0)
            GTEST_SKIP() << "the system takes no large-page request";
        if (advised_ranges(page, page + kLargePage).empty())
            GTEST_SKIP() << "the system does not show large-page requests";
    }
    Mapping m(10 * kLargePage);
    ASSERT_NE(m.p, MAP_FAILED);
    const std::uintptr_t base = (m.begin() + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t low = m.begin(), high = m.begin() + m.bytes;

    // Starts 4097 bytes into one large page and ends 12345 bytes into the
    // fourth: the second and third are whole.
    advise_large_pages(reinterpret_cast<void*>(base + 4097), 3 * kLargePage + 12345 - 4097);
    using Ranges = std::vector<std::pair<std::uintptr_t, std::uintptr_t>>;
    EXPECT_EQ(advised_ranges(low, high), (Ranges{{base + kLargePage, base + 3 * kLargePage}}));

    // Ranges holding no whole large page, and no range at all, add nothing.
    advise_large_pages(reinterpret_cast<void*>(base + 5 * kLargePage + 10), kLargePage);
    advise_large_pages(reinterpret_cast<void*>(base + 7 * kLargePage), kLargePage - 1);
    advise_large_pages(nullptr, 4 * kLargePage);
    EXPECT_EQ(advised_ranges(low, high), (Ranges{{base + kLargePage, base + 3 * kLargePage}}));

    // An aligned range is taken whole.
    advise_large_pages(reinterpret_cast<void*>(base + 5 * kLargePage), 2 * kLargePage);
    EXPECT_EQ(advised_ranges(low, high), (Ranges{{base + kLargePage, base + 3 * kLargePage},
                                                 {base + 5 * kLargePage, base + 7 * kLargePage}}));
}

TEST(LargePages, VectorHelpersKeepTheVectorsMeaning) {
    std::vector<int> v = {1, 2, 3};
    // Enough room already: storage and contents stay.
    v.reserve(8);
    const int* storage = v.data();
    reserve_on_large_pages(v, 8);
    EXPECT_EQ(v.data(), storage);
    EXPECT_EQ(v, (std::vector<int>{1, 2, 3}));
    // More room: contents dropped, room for all.
    reserve_on_large_pages(v, 1000000);
    EXPECT_TRUE(v.empty());
    EXPECT_GE(v.capacity(), 1000000u);
    assign_on_large_pages(v, 5, 7);
    EXPECT_EQ(v, (std::vector<int>(5, 7)));
    assign_on_large_pages(v, 2000000, -1);
    EXPECT_EQ(v.size(), 2000000u);
    EXPECT_EQ(v.front(), -1);
    EXPECT_EQ(v.back(), -1);
}

}  // namespace
