#include "app/run.h"

int main(int argc, char** argv) {
  return corvix::app::exe_main(argc, argv);
}
