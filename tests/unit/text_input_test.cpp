#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/text_input.hpp"
#include "format/byte_source.hpp"
#include "simd_levels.hpp"

namespace dezarple {
namespace {

using testing::level_name;
using testing::simd_levels;

// Every line a reader gives, as its text and its content length.
std::vector<std::pair<std::string, std::size_t>> lines_of(std::string_view bytes, std::size_t chunk,
                                                          SimdLevel level = best_simd_level()) {
    MemorySource source(bytes, chunk);
    TextInput input(source, level);
    std::vector<std::pair<std::string, std::size_t>> lines;
    LineBuffer line;
    while (input.read_line(line)) lines.emplace_back(std::string(line.text()), line.content_length());
    return lines;
}

struct TextCase {
    const char* label;
    std::string input;
    std::vector<std::pair<std::string, std::size_t>> lines;
};

std::vector<TextCase> text_cases() {
    const std::string eighty(80, 'x');
    // A piece holds at most 80 characters, its line feed included: 79 and a line feed fit, while
    // after 80 the line feed comes alone with length 0. A NUL drops the rest of its own line only,
    // so ab, NUL, cd is followed by ef.
    return {
        {"lf", "ab\ncd\n", {{"ab\n", 2}, {"cd\n", 2}}},
        {"crlf", "ab\r\ncd\r\n", {{"ab\n", 2}, {"cd\n", 2}}},
        {"lone cr kept", "a\rb\r\r\nc\r", {{"a\rb\r\n", 4}, {"c\r", 2}}},
        {"cr cr lf", "\r\r\n", {{"\r\n", 1}}},
        {"end of text", "ab\ncd\x1a" "ef\ngh\n", {{"ab\n", 2}, {"cd", 2}}},
        {"cr then end of text", "ab\r\x1a\n", {{"ab\r", 3}}},
        {"end of text first", "\x1a" "abc", {}},
        {"last line without lf", "ab\ncd", {{"ab\n", 2}, {"cd", 2}}},
        {"empty lines", "\n\n", {{"\n", 0}, {"\n", 0}}},
        {"nul ends the text", std::string("ab\0cd\nef\n", 9), {{"ab", 2}, {"ef\n", 2}}},
        {"nul first", std::string("\0\n", 2), {{"", 0}}},
        {"79 and lf in one", std::string(79, 'y') + "\n", {{std::string(79, 'y') + "\n", 79}}},
        {"80 then lf alone", eighty + "\n", {{eighty, 80}, {"\n", 0}}},
        {"pieces of 80", eighty + eighty + "z\r\n", {{eighty, 80}, {eighty, 80}, {"z\n", 1}}},
        {"crlf after 79", std::string(79, 'w') + "\r\n", {{std::string(79, 'w') + "\n", 79}}},
    };
}

TEST(TextInput, GivesTextModeLinesInEveryBlockSize) {
    for (const auto& c : text_cases()) {
        for (const SimdLevel level : simd_levels()) {
            // From single bytes, which split each CR from its LF, up to a block larger than the
            // input.
            for (std::size_t chunk = 1; chunk <= c.input.size() + 1; ++chunk) {
                EXPECT_EQ(lines_of(c.input, chunk, level), c.lines)
                    << c.label << ", " << level_name(level) << ", blocks of " << chunk;
            }
        }
    }
}

TEST(TextInput, CrLfSplitAcrossFullBlocksIsOneLineEnd) {
    // The CR fills the last byte of a whole block and the LF opens the next.
    std::string input(TextInput::block_size, 'a');
    // Ends the long run here, so the line under test is a short one however the run before it is
    // cut; the checks count from the back for the same reason.
    input[TextInput::block_size - 3] = '\n';
    input[TextInput::block_size - 1] = '\r';
    input += "\nrest\r\n";
    const auto lines = lines_of(input, TextInput::block_size);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].first, "a\n");
    EXPECT_EQ(lines.back().first, "rest\n");
}

TEST(TextInput, PeekAndAdvanceSeeTheSameText) {
    // The literal is broken after \x1a because c is a hex digit and would join the escape.
    MemorySource source("a\r\nb\x1a" "c", 1);
    TextInput input(source, best_simd_level());
    std::string seen;
    for (int c; (c = input.peek()) >= 0; input.advance()) seen += static_cast<char>(c);
    EXPECT_EQ(seen, "a\nb");
    LineBuffer line;
    // The end holds for read_line too: the c behind the mark is not given out.
    EXPECT_FALSE(input.read_line(line));
}

class FailingSource final : public ByteSource {
public:
    // The first call gives no line feed, so read_line has to ask again and the throw comes with a
    // line half read.
    std::size_t read(std::span<unsigned char> into) override {
        if (calls_++ == 0) {
            into[0] = 'a';
            return 1;
        }
        throw Failed{read_failure(5)};
    }

private:
    int calls_ = 0;
};

TEST(TextInput, AReadErrorIsNotTheEndOfTheInput) {
    FailingSource source;
    TextInput input(source, best_simd_level());
    LineBuffer line;
    try {
        input.read_line(line);
        ADD_FAILURE() << "the read error was taken for the end";
    } catch (const Failed& failed) {
        EXPECT_EQ(failed.failure.kind, FailureKind::input_read_failed);
        EXPECT_EQ(failed.failure.error_number, 5);
    }
}

}  // namespace
}  // namespace dezarple
