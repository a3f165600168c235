#ifndef OSTREL_OVERLAYFRAME_H
#define OSTREL_OVERLAYFRAME_H

// Transfer modes: how a source pixel is combined with the one beneath it.
// The compositor and every caller that stores or chooses a mode share these.
#define TRANSFER_NORMAL 0
#define TRANSFER_ADDITION 1
#define TRANSFER_SUBTRACT 2
#define TRANSFER_MULTIPLY 3
#define TRANSFER_DIVIDE 4

#endif
