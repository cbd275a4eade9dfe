// A PNG reader of its own for the files this program writes and most
// screenshots are: 8-bit RGB or RGBA, not interlaced, no colour key. It
// decodes straight into the pixel layout asked for, unfiltering and
// converting each row while it is in the cache, and inflates with
// libdeflate, which is two to three times as fast as zlib. An 8K capture is
// 130 MB of pixels, and Qt's reader spends more than half a second on it.
//
//   if (ui::png_reads_directly(head))                // the first 33 bytes of the file
//       std::optional<QImage> image = TRY(ui::decode_png(bytes, QImage::Format_RGBA8888, check));
//
// Every other PNG (palette, grey, 16-bit, interlaced, a transparency key, an
// unknown critical chunk) gives none: Qt's reader takes it. A file of the
// kind this reader takes but damaged (cut short, a critical chunk whose CRC
// does not match, image data that inflates to more or less than the rows, a
// bad row filter) is an error, as it is for Qt. `check` sees the stored size
// before a byte of pixels is allocated.
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "base/error.h"
#include "framework/picture.h"

namespace ui {

// Bytes of the file `png_reads_directly` looks at: the signature and the header chunk.
inline constexpr std::size_t PNG_HEAD_BYTES = 33;

bool png_reads_directly(std::span<const std::uint8_t> head);

// `pixels`: QImage::Format_ARGB32_Premultiplied gives that format; any other
// gives RGBA8888, which the caller converts. The image is as stored: an EXIF
// orientation is the caller's to apply. `file` is the decoder's to scribble
// on (it writes over CRCs it has checked).
Result<std::optional<QImage>> decode_png(std::span<std::uint8_t> file, QImage::Format pixels,
                                         const std::function<Result<void>(PixelSize)>& check);

}  // namespace ui
