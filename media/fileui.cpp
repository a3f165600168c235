/*
 * Keeps one process-wide FileUI pointer, swapped atomically and not owned.
 */
#include "media/fileui.h"

#include <atomic>

namespace {

std::atomic<FileUI *> installed{ nullptr };

} // namespace

FileUI *file_ui() { return installed.load(); }

void set_file_ui(FileUI *ui) { installed.store(ui); }
