/*
 * Hands the command line to the application and does nothing else.
 */
#include "app/run.h"

int main(int argc, char** argv) {
  tevra::app::run(argc, argv);
}
