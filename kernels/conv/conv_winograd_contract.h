/* Routing of the Winograd ids (6, 7, 8) and of dilated convolutions under ids 3, 6 and 7 for
 * the convolution contract (conv_contract.h), which asks these first. Shapes reaching here
 * have passed the contract's shape check. */
#ifndef KL_CONV_WINOGRAD_CONTRACT_H
#define KL_CONV_WINOGRAD_CONTRACT_H

#include <stdint.h>

#include "conv_contract.h"
#include "kl/handle.h"

/* 0 when the id is not a Winograd id and the shape is undilated (the contract's own routes
 * apply); -1 when this path owns the request but cannot serve it (refuse with 1); else a route
 * code for the calls below. */
int convWinogradRoute(const ConvProblem* p, int32_t algo);
/* Workspace bytes, rounded up to 64, for threads threads (the dilated path uses one). */
int64_t convWinogradRouteWorkspace(int32_t threads, const ConvProblem* p, int route);
/* Prepared-weight bytes for all groups; -1 for a ConvDesc mode that does not admit the id. */
int64_t convWinogradRouteWeightSize(const ConvProblem* p, int route);
void convWinogradRoutePack(const ConvProblem* p, int route, const float* raw, float* packed);
/* rect (null: none): the store rectifier (kl/rectifier_forms.h) that the one-thread Winograd
 * runs apply in their stores; 1 when the output took it, 0 when the caller must still apply it
 * (threaded and dilated runs). */
struct KlStoreRectifier;
int convWinogradRouteForward(const KernelHandle* handle, const ConvProblem* p, int route,
                             const float* in, const float* bias, void* workspace,
                             const float* packed, float* out, const struct KlStoreRectifier* rect);

#endif /* KL_CONV_WINOGRAD_CONTRACT_H */
