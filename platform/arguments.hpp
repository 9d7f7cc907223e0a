#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dezarple {

// The program's arguments, its own name left out, as the bytes the faces
// read: argv as it stands on a POSIX system; on Windows the wide command
// line in code page 437, the page of the names the format stores, or in
// UTF-8 after use_utf8_names().
std::vector<std::string> program_arguments(int argc, char** argv);

// The same as views, valid while `storage` lives: of argv itself where its
// bytes are the ones read (POSIX), so that a run of many FILEs holds them
// once; else of program_arguments(), kept in `storage`.
std::vector<std::string_view> argument_views(int argc, char** argv, std::vector<std::string>& storage);

// From here on, the names this program hands the system and reads from it
// are UTF-8 on Windows, where they are code page 437 until then; called
// first, before any thread starts. Nothing on POSIX, where a name is its
// bytes, whatever they hold.
void use_utf8_names();

// How much of `path` names the directory it lies in, its last separator
// included; 0 for none. The separator is "/" on POSIX; on Windows "\\" too,
// and a drive ("C:") counts as the directory it opens with.
std::size_t directory_part_length(std::string_view path);

// Whether a name's bytes are read as UTF-8 characters: on Windows after
// use_utf8_names(); never on POSIX.
bool names_are_utf8();

}  // namespace dezarple
