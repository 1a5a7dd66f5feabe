// Mouse clicks in recordings: while the left or right mouse button (or both)
// is held, the capture device's cursor drawing draws a picture of a mouse
// with the pressed button(s) in orange instead of the pointer.
//
// The capture device draws the cursor through the replaceable routine
// DrawIconRoutine (platform/X11Cursor.h). At start-up the program calls
// InstallButtonCursors once: it loads the three pictures and points that routine
// at DrawIconSubstitute, keeping the real one in SystemDrawIcon. The
// substitute reads the mouse buttons on the calling (capture) thread, picks
// the picture and calls the real routine with it.
#pragma once

#include "platform/X11Cursor.h"

// The three pictures (32 x 32, premultiplied ARGB, hot spot 0,0), loaded by
// LoadCursorPictures and only read afterwards. An empty picture (not loaded)
// leaves the real cursor in place.
extern TCursorImage CursorLeftButton;   // "Cursor_2": left button pressed
extern TCursorImage CursorRightButton;  // "Cursor_3": right button pressed
extern TCursorImage CursorBothButtons;  // "Cursor_4": both buttons pressed

// The real cursor drawing, called by the substitute. Written by HookImport.
extern TDrawIconRoutine SystemDrawIcon;

// Loads the three pictures from the program's own copies of
// resources/Cursor_2.png to Cursor_4.png. Returns false when one of them
// could not be decoded (that one stays empty). Start-up, before any capture.
bool LoadCursorPictures();

// Decodes one picture from PNG bytes into premultiplied ARGB with the hot
// spot at 0,0. Returns false (out untouched) when the bytes are not a PNG
// with an alpha channel. Thread-safe.
bool DecodeCursorPicture(const unsigned char *png, unsigned size, TCursorImage *out);

// Points *entry at replacement and stores the routine it pointed at in
// *real. Calling it again with the same replacement keeps the real routine
// in *real (the substitute never ends up calling itself). Start-up only.
void HookImport(TDrawIconRoutine *entry, TDrawIconRoutine replacement, TDrawIconRoutine *real);

// The picture to draw for this button state: the left, right or both
// pictures while those buttons are held (the middle one plays no part),
// otherwise icon itself. Thread-safe.
const TCursorImage &ChooseCursorPicture(const TMouseButtons &buttons, const TCursorImage &icon);
// The most rows a drawing of icon at its place may cover: the icon's, or a
// button picture's when one is taller (the buttons may change between the
// drawing and the question).
int TallestCursorPicture(const TCursorImage &icon);

// Has the routine's signature; swaps icon by the buttons held now (read from
// the X pointer state on the calling thread) and returns what SystemDrawIcon
// returns. The picture's top-left corner goes to (x, y), where the real
// cursor's top-left corner would be. Thread-safe.
bool DrawIconSubstitute(const TIconTarget &dc, int x, int y, const TCursorImage &icon);

// Start-up: LoadCursorPictures, then HookImport(&DrawIconRoutine,
// DrawIconSubstitute, &SystemDrawIcon). Call once on the main thread before
// any capture starts.
void InstallButtonCursors();

// The PNG bytes of the pictures (generated source ButtonCursorPictures.cpp).
extern const unsigned char Cursor_2_png[];
extern const unsigned Cursor_2_pngSize;
extern const unsigned char Cursor_3_png[];
extern const unsigned Cursor_3_pngSize;
extern const unsigned char Cursor_4_png[];
extern const unsigned Cursor_4_pngSize;
