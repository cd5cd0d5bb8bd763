/*
 * Turns the picture of one window into JPEG or PNG bytes whose longer side stays within a limit.
 * Both capture functions start with window_pixels, which checks the picture, chooses the size,
 * scales to packed RGB and refuses a black result, and then pass those bytes to their encoder. A
 * failure at any step comes back as text for the caller. The width and height returned belong to
 * the scaled picture, so a position found in it must be converted before it is used on the window.
 */
#include "emr_os/screenshot.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/shared_library.h"

namespace mivo::emr_os {

// Never enlarges: a picture within the limit keeps its size. Otherwise one factor serves both
// sides, so 3000 by 1500 with a limit of 1500 gives 0.5 and 1500 by 750. The floor of 1 keeps a
// very thin picture from rounding to nothing: 10000 by 2 with a limit of 1000 gives 1000 by 1.
std::pair<uint32_t, uint32_t> scaled_image_size(uint32_t width, uint32_t height, uint32_t max_side) {
  uint32_t longer = std::max(width, height);
  if (longer <= max_side) return {width, height};
  double f = double(max_side) / double(longer);
  auto side = [f](uint32_t v) { return std::max<uint32_t>(1, static_cast<uint32_t>(std::round(v * f))); };
  return {side(width), side(height)};
}

std::string capture_denied_text(platform::Desktop& desktop) {
  // The permission exists only where the key names are the Mac's; on X11 a
  // window gives no picture when it is closed, minimized or unmapped.
  if (desktop.key_names() == platform::KeyNames::Words)
    return "The EMR window could not be read; make sure it is open and not minimized";
  return "Screen Recording permission needed to read the EMR window";
}

namespace {

// Scales the picture with area-weighted filtering and keeps red, green and blue.
std::expected<std::vector<uint8_t>, std::string> scaled_rgb(platform::Image& image, uint32_t w, uint32_t h) {
  const uint32_t sw = image.width, sh = image.height;
  // gdk-pixbuf takes width, height and row stride as int, and the stride is four bytes per pixel.
  // The product is formed in size_t so that it cannot wrap in 32 bits before the comparison.
  if (size_t(sw) * 4 > size_t(std::numeric_limits<int>::max()) || sh > uint32_t(std::numeric_limits<int>::max()))
    return std::unexpected(std::string("capture failed"));
  // The fourth byte is skipped, never blended.
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  if (w == sw && h == sh) {
    for (size_t i = 0, o = 0; o < rgb.size(); i += 4, o += 3) {
      rgb[o] = image.rgba[i];
      rgb[o + 1] = image.rgba[i + 1];
      rgb[o + 2] = image.rgba[i + 2];
    }
    return rgb;
  }
  // The pixbuf borrows image.rgba without copying and, having no destroy callback, does not free
  // it; the image must outlive src. The scaled dst owns its pixels, so src can be released
  // straight after scaling.
  GdkPixbuf* src = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(sw), int(sh),
                                            int(sw * 4), nullptr, nullptr);
  if (!src) return std::unexpected(std::string("capture failed"));
  GdkPixbuf* dst = gdk_pixbuf_scale_simple(src, int(w), int(h), GDK_INTERP_BILINEAR);
  g_object_unref(src);
  if (!dst) return std::unexpected(std::string("capture failed"));
  // Rows of a pixbuf may end in padding, so a row is found by its stride and not by width times
  // channels. The output has no padding: pixel x, y starts at (y * w + x) * 3.
  const int stride = gdk_pixbuf_get_rowstride(dst), channels = gdk_pixbuf_get_n_channels(dst);
  const guint8* px = gdk_pixbuf_read_pixels(dst);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const guint8* p = px + size_t(y) * stride + size_t(x) * channels;
      uint8_t* o = &rgb[(size_t(y) * w + x) * 3];
      o[0] = p[0];
      o[1] = p[1];
      o[2] = p[2];
    }
  g_object_unref(dst);
  return rgb;
}

#define MIVO_TURBOJPEG_CALLS(X) \
  X(tjInitCompress) X(tjGetErrorStr2) X(tjAlloc) X(tjCompress2) X(tjFree) X(tjDestroy)

// libturbojpeg loads with the first screenshot sent.
MIVO_LIBRARY_CALLS(TurboJpegCalls, turbojpeg_calls, MIVO_TURBOJPEG_LIBRARY, MIVO_TURBOJPEG_CALLS)

std::expected<std::vector<uint8_t>, std::string> encode_jpeg(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
  const auto& loaded = turbojpeg_calls();
  if (!loaded) return std::unexpected("encode: " + loaded.error());
  const TurboJpegCalls& c = *loaded;
  tjhandle tj = c.tjInitCompress();
  if (!tj) return std::unexpected("encode: " + std::string(c.tjGetErrorStr2(nullptr)));
  // Only a first guess: 1500 by 750 has 3375000 raw bytes and starts with 421875. Without the
  // no-realloc flag tjCompress2 may enlarge the buffer and then updates out and size, so both go
  // in by address and the buffer must come from tjAlloc.
  unsigned long size = std::max<unsigned long>(rgb.size() / 8, 1024);
  unsigned char* out = c.tjAlloc(int(size));
  int rc = c.tjCompress2(tj, rgb.data(), int(w), int(w * 3), int(h), TJPF_RGB, &out, &size, TJSAMP_420, kJpegQuality,
                       TJFLAG_ACCURATEDCT);
  // The JPEG bytes or the error text are copied into result before the buffer and the handle are
  // released, since the error text is read through the handle.
  std::expected<std::vector<uint8_t>, std::string> result;
  if (rc != 0)
    result = std::unexpected("encode: " + std::string(c.tjGetErrorStr2(tj)));
  else
    result = std::vector<uint8_t>(out, out + size);
  c.tjFree(out);
  c.tjDestroy(tj);
  return result;
}

}  // namespace

namespace {

// Rows are packed at three bytes per pixel, which both encoders rely on when they pass width * 3
// as the stride.
struct ScaledPixels {
  std::vector<uint8_t> rgb;
  uint32_t width = 0, height = 0;
};

// The window's own pixels scaled to fit max_side; fails with the permission (or
// unreadable window) text for no picture or an all-black one.
std::expected<ScaledPixels, std::string> window_pixels(platform::Desktop& desktop, uint64_t window_number,
                                                       uint32_t max_side) {
  auto image = desktop.window_image(window_number);
  // The byte count must match the stated size exactly, because scaled_rgb indexes the buffer by
  // width and height alone.
  if (!image || image->width == 0 || image->height == 0 ||
      image->rgba.size() != size_t(image->width) * image->height * 4)
    return std::unexpected(capture_denied_text(desktop));
  auto [w, h] = scaled_image_size(image->width, image->height, max_side);
  // Tested after scaling, so a long, narrow window can fail although its own short side is large
  // enough: fitting the long side shrinks the short one too.
  if (w < kMinImageSide || h < kMinImageSide)
    return std::unexpected(std::string("The EMR window is too small to read; make it larger and try again"));
  auto rgb = scaled_rgb(*image, w, h);
  // Frees the full-size picture before encoding. scaled_rgb has overwritten its fourth bytes, and
  // the RGB copy is all that is needed from here on.
  image.reset();
  if (!rgb) return std::unexpected(rgb.error());
  // Checked on the RGB copy because the fourth bytes were set to 255 and would hide a black
  // picture. A single byte above zero is enough to pass.
  if (std::all_of(rgb->begin(), rgb->end(), [](uint8_t b) { return b == 0; }))
    return std::unexpected(capture_denied_text(desktop));
  return ScaledPixels{std::move(*rgb), w, h};
}

// The pixbuf borrows rgb, so the vector must stay alive and unchanged until the save is done.
std::expected<std::string, std::string> encode_png(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, int(w), int(h), int(w * 3),
                                               nullptr, nullptr);
  if (!pixbuf) return std::unexpected(std::string("capture failed"));
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    // The message is copied before g_error_free releases it; "png" stands in when no error was
    // set.
    std::string text = "encode: " + std::string(error ? error->message : "png");
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  // Built with the explicit size because PNG data contains zero bytes, at which a plain C string
  // would end. The copy lets the GLib buffer be freed here.
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

}  // namespace

// Uses the fixed limit kMaxImageSide, where capture_window_png leaves the limit to its caller.
std::expected<WindowJpeg, std::string> capture_window_jpeg(platform::Desktop& desktop, uint64_t window_number) {
  auto pixels = window_pixels(desktop, window_number, kMaxImageSide);
  if (!pixels) return std::unexpected(pixels.error());
  auto jpeg = encode_jpeg(pixels->rgb, pixels->width, pixels->height);
  if (!jpeg) return std::unexpected(jpeg.error());
  return WindowJpeg{std::move(*jpeg), pixels->width, pixels->height};
}

std::expected<WindowPng, std::string> capture_window_png(platform::Desktop& desktop, uint64_t window_number,
                                                         uint32_t max_side) {
  auto pixels = window_pixels(desktop, window_number, max_side);
  if (!pixels) return std::unexpected(pixels.error());
  auto png = encode_png(pixels->rgb, pixels->width, pixels->height);
  if (!png) return std::unexpected(png.error());
  return WindowPng{std::move(*png), pixels->width, pixels->height};
}

}  // namespace mivo::emr_os
