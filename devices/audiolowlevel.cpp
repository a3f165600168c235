/*
 * Default answers for operations that a driver does not override: most report failure with 1, the
 * position is unknown, and interrupt_crash succeeds without doing anything.
 */
#include "devices/audiolowlevel.h"

AudioLowLevel::AudioLowLevel(AudioDevice *device) : device(device) {}

AudioLowLevel::~AudioLowLevel() = default;

int AudioLowLevel::open_input() { return 1; }
int AudioLowLevel::open_output() { return 1; }
int AudioLowLevel::open_duplex() { return 1; }
int AudioLowLevel::close_all() { return 1; }
int AudioLowLevel::interrupt_crash() { return 0; }
int64_t AudioLowLevel::device_position() { return -1; }
// Read as a byte count, 1 is a short transfer for any larger request.
int64_t AudioLowLevel::write_buffer(char *, int64_t) { return 1; }
int64_t AudioLowLevel::read_buffer(char *, int64_t) { return 1; }
int AudioLowLevel::flush_device() { return 1; }
int AudioLowLevel::interrupt_playback() { return 1; }
