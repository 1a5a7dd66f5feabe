// The six windows of the program, created once at start-up in this order and
// destroyed in reverse order at exit. Each reference is set before the
// window's creation handler runs.
#pragma once

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;

extern TForm1 *Form1;  // main window
extern TForm2 *Form2;  // preview
extern TForm3 *Form3;  // region selection overlay
extern TForm4 *Form4;  // countdown
extern TForm5 *Form5;  // About
extern TForm6 *Form6;  // watermark settings

// Creates the six windows in order and shows the main window centred.
void CreateForms();
// Destroys the windows, the last created first.
void DestroyForms();
