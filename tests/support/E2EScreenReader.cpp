/*
 * The constructor sets up an image whose pixels live in a memory segment shared with the X server,
 * and Read has the server write the rectangle there. m_Image is set last, so a setup that stops
 * half way leaves IsOpen false, and the destructor releases what exists.
 */
#include "E2EScreenReader.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

E2EScreenReader::E2EScreenReader(int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  m_Display = display;
  if (!XShmQueryExtension(display)) return;
  const int screen = DefaultScreen(display);
  auto* shm = new XShmSegmentInfo{};
  m_Shm = shm;
  XImage* image =
      XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                      ZPixmap, nullptr, shm, static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!image) return;
  shm->shmid =
      shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height), IPC_CREAT | 0600);
  void* address = shm->shmid >= 0 ? shmat(shm->shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
  // Marked even when the mapping failed, so the segment cannot outlive the process. Linux still
  // lets the server attach to it by id afterwards.
  if (shm->shmid >= 0) shmctl(shm->shmid, IPC_RMID, nullptr);  // freed once both sides detach
  if (address == reinterpret_cast<void*>(-1)) {
    XDestroyImage(image);
    return;
  }
  shm->shmaddr = image->data = static_cast<char*>(address);
  shm->readOnly = False;
  XShmAttach(display, shm);
  XSync(display, False);
  m_Image = image;
}

E2EScreenReader::~E2EScreenReader() {
  auto* display = static_cast<Display*>(m_Display);
  auto* shm = static_cast<XShmSegmentInfo*>(m_Shm);
  if (auto* image = static_cast<XImage*>(m_Image)) {
    // The server lets go first. XDestroyImage does not unmap shared pixels, so shmdt follows, and
    // shm goes after the image that refers to it.
    XShmDetach(display, shm);
    XDestroyImage(image);
    shmdt(shm->shmaddr);
  }
  delete shm;
  if (display) XCloseDisplay(display);
}

bool E2EScreenReader::Read(int x, int y) {
  return m_Image && XShmGetImage(static_cast<Display*>(m_Display), DefaultRootWindow(static_cast<Display*>(m_Display)),
                                 static_cast<XImage*>(m_Image), x, y, AllPlanes);
}
