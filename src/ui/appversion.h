#pragma once

#include <QString>

namespace murmelo::ui {

/// The version line "版本 1.0.0（7）": the application version and the build
/// number the executable sets at start-up (the application's "buildNumber"
/// property); a missing one shows as "—".
QString appVersionText();

} // namespace murmelo::ui
