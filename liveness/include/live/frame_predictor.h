// The interface of the predictors that score one camera frame (an image with the landmarks of
// its faces) and return one score vector per head.
#ifndef OV_LIVE_FRAME_PREDICTOR_H
#define OV_LIVE_FRAME_PREDICTOR_H

#include <vector>

#include "live/frame.h"

namespace protector {
class ModelPack;
}

namespace live {

// Made with std::make_shared and destroyed through its shared pointer, so the concrete
// destructor runs; deleting through a base pointer is not offered.
class FramePredictorBase {
 public:
  // 0 when the predictor is ready to run from the pack, a negative code otherwise.
  virtual int Init(protector::ModelPack* pack) = 0;
  // The first value of each result vector of Predict, in order. -1 without an output vector
  // (nothing runs); a failing Predict's code is returned with the scores left as they were.
  virtual int PredictFlat(const Frame* frame, std::vector<float>* scores);
  virtual int Predict(const Frame* frame, std::vector<std::vector<float>>* results) = 0;

 protected:
  ~FramePredictorBase() = default;
};

}  // namespace live

#endif
