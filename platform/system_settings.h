#pragma once

// Settings of the stand-in system that tests change: metrics and the
// accessibility switches.

namespace platform {

// GetSystemMetrics(ForDpi) answers `value` for `index` until cleared.
void set_metric_override(int index, int value);
void clear_metric_overrides();
// SPI_GETSCREENREADER and SPI_GETHIGHCONTRAST answers.
void set_accessibility_settings(bool screen_reader, bool high_contrast);

// A lost drawing device, injected by tests: the next take answers true once,
// and the drawing back-end that asks recreates its device.
void inject_device_loss();
bool take_device_loss();

}  // namespace platform
