// Webcam capture for the Game Boy Camera, through OpenCV's cv::VideoCapture.
// Built into both desktop programs; only `vantle` (VANTLE_CAMERA) has a device.
#include "gb_main.h"
#include "vantle/host.h"
#include "vantle/machine.h"

// Notices need no answer: the desktop shows them on the screen line, other hosts as errors.
static void (*camera_notice)(const char* detail);

void GB_CameraSetNotice(void (*notice)(const char* detail)) { camera_notice = notice; }

static void notice(const char* detail)
{
    if (camera_notice)
        camera_notice(detail);
    else
        ErrorDialog("%s", detail);
}

#ifdef VANTLE_CAMERA

#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace {

// The host's capture device: not part of the emulated machine.
struct Webcam {
    cv::VideoCapture capture;
    bool open = false;
    int scale = 0;
};
Webcam webcam;

void webcam_close(void)
{
    if (!webcam.open)
        return;
    try {
        webcam.capture.release();
    } catch (const cv::Exception& e) {
        ErrorDialog("%s", e.what());
    }
    webcam.open = false;
}

// One frame, or false when none came (OpenCV's own failures included).
bool webcam_read(cv::Mat* frame)
{
    try {
        return webcam.capture.read(*frame) && !frame->empty();
    } catch (const cv::Exception& e) {
        ErrorDialog("%s", e.what());
        return false;
    }
}

int webcam_open(void)
{
    if (webcam.open)
        return 1;
    const char* device = getenv("VANTLE_CAMERA_DEVICE");
    bool opened = false;
    try {
        opened = (device && *device) ? webcam.capture.open(device) : webcam.capture.open(0);
        opened = opened && webcam.capture.isOpened();
    } catch (const cv::Exception& e) {
        ErrorDialog("%s", e.what());
        opened = false;
    }
    if (!opened) {
        notice("OpenCV ERROR: capture is NULL\nNo camera detected?");
        return 0;
    }
    webcam.open = true;
    cv::Mat frame;
    if (!webcam_read(&frame)) {
        notice("OpenCV ERROR: frame is NULL");
        webcam_close();
        return 0;
    }
    webcam.scale = gb_camera_scale(frame.cols, frame.rows);
    if (webcam.scale == 0) {
        notice("Camera resolution too small..");
        webcam_close();
        return 0;
    }
    return 1;
}

int webcam_grab(u8* pixels)
{
    if (!webcam.open)
        return 0;
    cv::Mat frame;
    if (!webcam_read(&frame)) {
        webcam_close();  // later pictures are noise
        notice("OpenCV ERROR: frame is null...\n");
        return 0;
    }
    if (frame.type() != CV_8UC3) {
        DebugMessage("Camera frame of an unexpected format (type %d): noise instead.", frame.type());
        return 0;
    }
    // A device may change its frame size after it was opened.
    if (!gb_camera_sample(frame.data, frame.cols, frame.rows, (int)frame.step, 3, webcam.scale, pixels)) {
        DebugMessage("Camera frame of %dx%d is too small for scale %d: noise instead.", frame.cols, frame.rows,
                     webcam.scale);
        return 0;
    }
    return 1;
}

const gb_camera_source webcam_source = {webcam_open, webcam_grab, webcam_close};

}  // namespace

void GB_CameraUseHostCapture(void) { GB_CameraSetSource(gbm, &webcam_source); }

#else

// No capture built in: the camera's pictures are noise, and opening it says why.
namespace {
int nocam_open(void)
{
    notice("Vantle was compiled without camera features.");
    return 0;
}
int nocam_grab(u8*) { return 0; }
void nocam_close(void) {}
const gb_camera_source nocam_source = {nocam_open, nocam_grab, nocam_close};
}  // namespace

void GB_CameraUseHostCapture(void) { GB_CameraSetSource(gbm, &nocam_source); }

#endif
