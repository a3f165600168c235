#ifndef OSTREL_RECORDPREVIEW_H
#define OSTREL_RECORDPREVIEW_H

#include "gxkit/thread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>
#include <condition_variable>

class File;
class PluginBuffer;
class PreviewAudio;
class PreviewVideo;
class Record;
class RecordEngine;

// Plays what has been recorded, from the engine's position to the end of
// the file: the sound through the engine's audio device, the pictures
// paced against it.  The engine's position follows what is heard.
class RecordPreview : public Thread
{
public:
	RecordPreview(Record *record, RecordEngine *engine);
	~RecordPreview() override;

	int initialize();
	int start_preview(long position, File *file);
	// Stops both previews and waits until the preview has ended.
	int stop_preview();
	// Waits until the preview ends by itself or is stopped.
	int wait_for_preview();
	// The audio preview's clock, or -1 without sound.
	long absolute_position();

	Record *record;
	RecordEngine *engine;
	std::unique_ptr<PreviewAudio> preview_audio;
	std::unique_ptr<PreviewVideo> preview_video;

protected:
	void run() override;

private:
	std::mutex lock;
	std::condition_variable changed;
	int running_preview = 0;
	// Held by a stop while it interrupts the previews and by the end of the
	// preview while it closes the device, so that neither undoes the other.
	std::mutex stop_lock;
	// 1 from the end of a preview (the device closed) to the next start.
	int device_closed = 1;
};

// The sound of a preview: one buffer of whole tenths of a second at a time
// from the file into the device.
class PreviewAudio : public Thread
{
public:
	PreviewAudio(Record *record, RecordEngine *engine, RecordPreview *preview);
	~PreviewAudio() override;

	int start_preview(long position, File *file);
	int stop_preview();
	// Samples into the preview as the device plays them, -1 when done.
	long absolute_position();
	// The file position heard, -1 when done.
	long get_current_position();
	// One buffer from the file to the device; 1 when it was the last.
	int arm_buffer();
	// Moves the engine's position to what is heard and the meters to the
	// newest slice that ended at or before it.
	void update_current_position();

	// Samples a slice (a meter update) and a buffer hold.
	long slice_length = 0, buffer_length = 0;
	long start_position = 0, read_position = 0, file_length = 0;
	std::atomic<int> done{ 1 };

protected:
	void run() override;

private:
	// Moves the engine's position ten times a second while playing.
	class PreviewPosition : public Thread
	{
	public:
		explicit PreviewPosition(PreviewAudio *audio) : Thread(1, 0), audio(audio) {}
		~PreviewPosition() override { join(); }

	protected:
		void run() override;

	private:
		PreviewAudio *audio;
	};

	Record *record;
	RecordEngine *engine;
	RecordPreview *preview;
	File *file = nullptr;
	int channels = 0;
	std::unique_ptr<PluginBuffer> buffers[10];
	// The peak of each armed slice and the file position at its end (-1
	// when empty), in a ring that the meters read behind the device.
	std::mutex history_lock;
	std::vector<float> peak_history[10];
	std::vector<long> position_history;
	int write_index = 0, read_index = 0;
	long last_shown = 0;
	PreviewPosition position_thread{ this };
};

// The pictures of a preview, paced against its clock.  Without a video-in
// monitor they are read and counted; the engine's position follows them
// when there is no sound.
class PreviewVideo : public Thread
{
public:
	PreviewVideo(Record *record, RecordEngine *engine, RecordPreview *preview);
	~PreviewVideo() override;

	int start_preview(long position, File *file);
	int stop_preview();

	long start_frame = 0, current_frame = 0, video_length = 0;
	// Frames read and shown; read by the window's threads as it runs.
	std::atomic<long> frames_shown{ 0 };
	std::atomic<int> done{ 1 };

protected:
	void run() override;

private:
	Record *record;
	RecordEngine *engine;
	RecordPreview *preview;
	File *file = nullptr;
};

#endif
