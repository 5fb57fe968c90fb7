#pragma once
// The C++ text of one embedded-asset table: a header declaring
// `extern const ostrelle::shell::AssetTable ostrelle::shell::embedded::<name>` and the source defining
// it, with every file as one brotli stream in a string literal.
#include <string>
#include <vector>

#include "packer/page_files.hpp"

namespace ostrelle::shell::packer {

struct TableSources {
    std::string header;
    std::string source;
};

// `name` is a C++ identifier; `headerInclude` is how the source includes the header.
TableSources generateTableSources(const std::vector<PageFile>& files, const std::string& name,
                                  const std::string& headerInclude);

}  // namespace ostrelle::shell::packer
