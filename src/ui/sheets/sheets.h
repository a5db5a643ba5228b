#pragma once

namespace murmelo::ui {

class ContentView;
class SettingsColumn;

/// Hands the window its sheets and the two small controls that open them:
/// the about sheet, the skin picker and the virtual-output help become the
/// window's sheet factories (each closes the sheet through the window when it
/// asks to), the skin button goes to the title strip, and the connection chip
/// to the header of `column` when one is given.
///
/// Main thread only; call once, after the window's views are in place.
void installSheets(ContentView& view, SettingsColumn* column);

} // namespace murmelo::ui
