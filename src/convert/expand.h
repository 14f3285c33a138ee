// Expanding the items of a batch (files and folders, as the user added them) into
// the files to convert.
#pragma once

#include "convert/stop_flag.h"

#include <functional>
#include <string>
#include <vector>

namespace velqo {

using FileSink = std::function<void(const std::string& path)>;

// Yields the files of `items`, in order. A folder is walked top-down: the entries of
// each folder that are not folders come first, in the order the file system lists
// them, then its subfolders, depth first. Links to folders are neither followed nor
// yielded; folders that cannot be read are skipped; an item that no longer exists is
// skipped. Every file is yielded whatever its name. `stop_event` is tested before
// each item; once it is set, the expansion ends with the files found so far.
void _iter_all_files(const std::vector<std::string>& items, const StopFlag& stop_event,
                     const FileSink& yield);

}  // namespace velqo
