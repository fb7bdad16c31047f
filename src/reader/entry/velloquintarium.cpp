// Program entry: the application object, the main window, the message loop.
#include "TQV_Main.h"

int main(int argc, char** argv) {
  vcl::TApplication app(argc, argv);
  TQV_Main main;
  main.ReaderLoopOnStart = true;
  main.show();
  return app.Run();
}
