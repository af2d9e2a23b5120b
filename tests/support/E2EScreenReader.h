#pragma once
// Reads a rectangle of the X root window through MIT-SHM, as a capture does,
// on a connection of its own: the raw cost of reading a monitor.
class E2EScreenReader {
 public:
  E2EScreenReader(int width, int height);  // opens DISPLAY
  ~E2EScreenReader();
  E2EScreenReader(const E2EScreenReader&) = delete;
  E2EScreenReader& operator=(const E2EScreenReader&) = delete;

  bool IsOpen() const { return m_Image != nullptr; }
  // One XShmGetImage at global coordinates; returns once the pixels are in.
  bool Read(int x, int y);

 private:
  void* m_Display = nullptr;
  void* m_Image = nullptr;
  void* m_Shm = nullptr;
};
