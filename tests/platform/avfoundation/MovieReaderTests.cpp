#include "platform/avfoundation/MovieReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempHome.h"

namespace {

using avfoundation::MovieReader;

enum class SizeField { plain, large, toTheEnd };

// A top-level box of `type` holding `payload` bytes, its size given in the 32-bit field, in the
// 64-bit one that follows a size of 1, or as 0 ("to the end of the file").
std::string box(const std::string& type, std::size_t payload, SizeField field = SizeField::plain)
{
    const std::size_t header = field == SizeField::large ? 16 : 8;
    const std::uint64_t size = header + payload;
    auto bigEndian = [](std::uint64_t value, int count) {
        std::string bytes;
        for (int i = count - 1; i >= 0; --i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    };
    std::string bytes = bigEndian(field == SizeField::plain ? size : field == SizeField::large ? 1 : 0, 4) + type;
    if (field == SizeField::large)
        bytes += bigEndian(size, 8);
    return bytes + std::string(payload, '\x5a');
}

struct Movie {
    std::string bytes;
    std::vector<std::size_t> at; // where each box starts
};

Movie movieOf(const std::vector<std::string>& boxes)
{
    Movie movie;
    for (const auto& b : boxes) {
        movie.at.push_back(movie.bytes.size());
        movie.bytes += b;
    }
    return movie;
}

// The answer for the first `size` bytes of `bytes`, read from a file.
std::optional<std::int64_t> endOfWholeFragments(const std::string& bytes, std::size_t size)
{
    const auto path = testing_support::makeTempDir("movie") / "cut.mov";
    testing_support::writeFile(path, bytes.substr(0, size));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    auto end = MovieReader::endOfWholeFragments(fd, static_cast<std::int64_t>(size));
    ::close(fd);
    return end;
}

// A movie as the writer lays it out (its header, fragments of a "moof" and its "mdat", the index
// at the end), left at every kind of place a killed writer may stop: it ends after the last box
// that is whole, or after the last fragment whose data is whole, or it is kept as it is when it
// is whole or has no whole fragment to play.
TEST(MovieReaderTests, AMovieCutShortEndsAfterItsLastWholeFragment)
{
    const Movie m = movieOf({box("ftyp", 24), box("moov", 700), box("moof", 90), box("mdat", 5000), box("moof", 90),
        box("mdat", 4000), box("mfra", 60)});
    const std::int64_t lastFragment = m.at[4];
    const std::int64_t index = m.at[6];
    struct Case {
        const char* cut;
        std::size_t size;
        std::optional<std::int64_t> end;
    } cases[] = {
        {"inside the last fragment's data", m.at[5] + 1000, lastFragment},
        {"inside the last fragment's data header", m.at[5] + 5, lastFragment},
        {"between the last fragment's header and its data", m.at[5], lastFragment},
        {"inside the last fragment's header", m.at[4] + 40, lastFragment},
        {"inside the index", m.at[6] + 12, index},
        {"nowhere", m.bytes.size(), std::nullopt},
        {"inside the first fragment's data", m.at[3] + 100, std::nullopt},
        {"inside the movie's header", m.at[1] + 100, std::nullopt},
        {"before anything", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("cut ") + c.cut);
        EXPECT_EQ(endOfWholeFragments(m.bytes, c.size), c.end);
    }
}

// Box sizes in every form the format allows are followed; a box whose size cannot be (smaller
// than its own header) ends the movie there, as a torn one would.
TEST(MovieReaderTests, EveryFormOfBoxSizeIsFollowed)
{
    struct Case {
        const char* movie;
        std::vector<std::string> boxes;
        std::size_t keptOfLast; // bytes of the last box in the file; all of it when npos
        std::optional<std::size_t> endsAtBox;
    } cases[] = {
        {"a whole fragment of 64-bit size, then a torn one",
            {box("ftyp", 24), box("moov", 300), box("moof", 90), box("mdat", 3000, SizeField::large), box("moof", 90), box("mdat", 900)},
            200, 4},
        {"a torn fragment of 64-bit size", {box("ftyp", 24), box("moov", 300), box("moof", 90), box("mdat", 900), box("moof", 90),
            box("mdat", 3000, SizeField::large)}, 12, 4},
        {"a last fragment whose data runs to the end of the file",
            {box("ftyp", 24), box("moov", 300), box("moof", 90), box("mdat", 900), box("moof", 90), box("mdat", 700, SizeField::toTheEnd)},
            std::string::npos, std::nullopt},
        {"a box smaller than its header after a whole fragment",
            {box("ftyp", 24), box("moov", 300), box("moof", 90), box("mdat", 900), std::string("\0\0\0\x04junk", 8) + std::string(40, 'j')},
            std::string::npos, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movie);
        const Movie m = movieOf(c.boxes);
        const std::size_t size = c.keptOfLast == std::string::npos ? m.bytes.size() : m.at.back() + c.keptOfLast;
        const auto expected = c.endsAtBox ? std::optional<std::int64_t>(m.at[*c.endsAtBox]) : std::nullopt;
        EXPECT_EQ(endOfWholeFragments(m.bytes, size), expected);
    }
}

} // namespace
