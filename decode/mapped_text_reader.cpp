#include "decode/mapped_text_reader.hpp"

namespace dezarple {

// The stamp and map are read in header_reader.cpp, the data lines in
// data_decoder.cpp.
MappedTextReader::MappedTextReader(ByteSource& source, SimdLevel level) : source_(source), input_(source_, level) {}

}  // namespace dezarple
