// Module unit of the operator library and its kernels (oplib/, gemm/, conv/).
