#ifndef OSTREL_MEDIA_DV_DV_H
#define OSTREL_MEDIA_DV_DV_H

// DV glue: decodes the picture and the sound of DIF frames, and assembles
// DIF frames received on an IEEE 1394 bus into a ring of frame buffers.
// Colour models are the MOV library's numbering (9 RGB-8 Bit, 13 YUV-8 Bit,
// 17 planar YUV 4:2:2).

#include <cstdint>
#include <memory>

constexpr int DV_NTSC_SIZE = 120000; // 525 lines, 10 DIF sequences
constexpr int DV_PAL_SIZE = 144000;  // 625 lines, 12 DIF sequences
constexpr int DV_WIDTH = 720;

struct dv_decoder;
struct dv_grabber_state;

// ---------------------------------------------------------------- decoding

dv_decoder *dv_new();
int dv_delete(dv_decoder *decoder);

// 1 when `bytes` is not a whole DV frame (120000 or 144000 bytes, first byte
// 0x1f, a header that agrees with the size), else 0.
int dv_frame_check(const unsigned char *data, int64_t bytes);

// Decodes into 720 x 480 or 720 x 576 pixels.  RGB-8 Bit and YUV-8 Bit are
// written as one block of 720 x 3 bytes a line from row_pointers[0];
// planar 4:2:2 takes row_pointers[0..2] as the Y, U and V planes (720 and
// 360 bytes a line).  1 for a rejected frame, else 0 (other colour models
// decode but write nothing).
int dv_read_video(dv_decoder *decoder, unsigned char **row_pointers, const unsigned char *data,
				  int64_t bytes, int color_model);

// The frame's sound as pairs of host-order 16-bit values (left, right);
// `output` holds at least 1920 pairs.  The number of pairs, 0 for a
// rejected frame.
int dv_read_audio(dv_decoder *decoder, int16_t *output, const unsigned char *data, int64_t bytes);

// ---------------------------------------------------------------- IEEE 1394 capture

// Where the DIF data sit in an isochronous packet as the receive handler
// gets it: after the two-quadlet CIP header, to the end of the payload.
constexpr int DV_CIP_HEADER_SIZE = 8;
constexpr int DV_DIF_BLOCK_SIZE = 80;

dv_grabber_state *dv_grabber_new();
int dv_grabber_delete(dv_grabber_state *grabber);

// 0 when grabbing runs, 1 on failure (with a message).
int dv_start_grabbing(dv_grabber_state *grabber, int port, int channel, int slots);
int dv_stop_grabbing(dv_grabber_state *grabber);

// Blocks until the next complete frame and lends it; 0, or 1 when the
// grabber holds no ring or has crashed.  Follow every call with
// dv_unlock_frame.
int dv_grab_frame(dv_grabber_state *grabber, unsigned char **data, int *bytes);
int dv_unlock_frame(dv_grabber_state *grabber);
int dv_grabber_crashed(dv_grabber_state *grabber);
int dv_interrupt_grabber(dv_grabber_state *grabber);
int dv_reset_keepalive(dv_grabber_state *grabber);

// The packet source side, which the bus receive handler drives: the ring
// and the watch thread without a bus (0 when started), and one received
// payload (CIP header and DIF blocks).
int dv_grabber_open_ring(dv_grabber_state *grabber, int slots);
void dv_grabber_packet(dv_grabber_state *grabber, const unsigned char *payload,
					   unsigned int length);

#endif
