/* Crop, Gaussian blur, resize, rotation and Laplacian entry points and kernels. */
#ifndef IMAGEPROC_IMAGE_KERNELS_GEOMETRY_H
#define IMAGEPROC_IMAGE_KERNELS_GEOMETRY_H
#endif
