#pragma once

// The QR code library's interface in one include: file names, files and textures.
#include "qr/qr_encode.h"    // IWYU pragma: export
#include "qr/qr_file.h"      // IWYU pragma: export
#include "qr/qr_path.h"      // IWYU pragma: export
#include "qr/qr_texture.h"   // IWYU pragma: export
