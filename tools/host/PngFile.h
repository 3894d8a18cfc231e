// The PNG files of the editor and pictures commands, saved as every result
// of the host is (SaveFile_c): a link stays a link and the file it leads to
// is replaced whole, a device or a named pipe is written straight, a
// dangling link is refused, and a failed write leaves the old file as it
// was. Only the executable, which links cairo, includes this.
#pragma once

#include "SaveFile.h"

#include <cairo.h>

#include <string>

namespace Host {

// False with the reason in error.
inline bool writePngFile(cairo_surface_t* surface, const std::string& path, std::string& error)
{
    std::string bytes;
    const cairo_write_func_t append = [](void* closure, const unsigned char* data, unsigned int n) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), n);
        return CAIRO_STATUS_SUCCESS;
    };
    if (const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append, &bytes);
        status != CAIRO_STATUS_SUCCESS)
        return error = std::string("cairo could not encode the picture: ") + cairo_status_to_string(status), false;
    return SaveFile_c::saveWhole(path, bytes.data(), bytes.size(), SaveFile_c::Special::WriteStraight, &error);
}

} // namespace Host
