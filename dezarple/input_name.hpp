#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dezarple {

// The name of the mapped-text file to open, composed from the argument: a-z
// upper-cased (no other byte changes), and when the name has no extension,
// rebuilt from its drive, directory (at most 129 characters), base name (at
// most 8) and ".ASC". A name with an extension is used as upper-cased.
std::string compose_input_name(std::string_view argument);

// The names to try, in order, when neither the composed name nor a
// case-blind match of it finds a file: the argument as typed (not
// upper-cased, nothing cut), with ".ASC" and then ".asc" added when it has
// no "." after its last "/" or "\".
std::vector<std::string> typed_input_names(std::string_view argument);

}  // namespace dezarple
