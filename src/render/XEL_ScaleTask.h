// The payload of a picture-scaling task on the worker pool: the picture (a
// 24-bit copy of the source, owned by the payload) and the size to scale it
// to. The task's callback scales it; destroying the task destroys it.
#pragma once
#include "XEL_Threads.h"
#include "vcl_graphics.h"

class ThreadData_Scale : public XELMultiThreadTaskVarData {
 public:
  vcl::TBitmap Picture;
  int TargetWidth = 0;
  int TargetHeight = 0;
};
