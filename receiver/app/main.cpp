// The receiver program Visorra.
#include "ReceiverMain.h"

int main(int argc, char** argv)
{
    return startup::runReceiver(argc, argv);
}
