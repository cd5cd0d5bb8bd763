#pragma once
// The EMR window as a picture for the page engine: the window's own pixels,
// scaled down so the longer side is at most 1600 pixels, as a baseline JPEG at
// quality 80. Coordinates the service answers are in pixels of this picture.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"

namespace mivo::emr_os {

inline constexpr uint32_t kMaxImageSide = 1600;
// The service refuses pictures with a side shorter than this.
inline constexpr uint32_t kMinImageSide = 64;
inline constexpr int kJpegQuality = 80;

struct WindowJpeg {
  std::vector<uint8_t> jpeg;
  uint32_t width = 0, height = 0;
};

// The size after scaling: the longer side capped at max_side, halves rounded
// away from zero, each side at least 1.
std::pair<uint32_t, uint32_t> scaled_image_size(uint32_t width, uint32_t height, uint32_t max_side = kMaxImageSide);

// Runs on the calling thread.
std::expected<WindowJpeg, std::string> capture_window_jpeg(platform::Desktop& desktop, uint64_t window_number);

// The same picture of the window, with its longer side capped at max_side, as
// PNG: what EMR Assist sends, whose stated size is the image's own.
struct WindowPng {
  std::string png;
  uint32_t width = 0, height = 0;
};
std::expected<WindowPng, std::string> capture_window_png(platform::Desktop& desktop, uint64_t window_number,
                                                         uint32_t max_side);

// The text for a window that gives no picture (or only black).
std::string capture_denied_text(platform::Desktop& desktop);

}  // namespace mivo::emr_os
