// The pipe a helper process of a parallel run reads its partition messages from and writes its
// answers to. Reads and writes are of bytes; a message is what one write sent.
#pragma once

class THR_NAMED_PIPE {
 public:
  virtual ~THR_NAMED_PIPE() = default;
  // Reads at most max bytes into buffer (no terminating NUL is added). Answers the count, 0 when
  // nothing came (the other end is closed or a time limit passed), or -1 on an error.
  virtual int read(char* buffer, int max) = 0;
  // Writes length bytes; answers the count written or -1 on an error.
  virtual int write(const char* data, int length) = 0;
};
