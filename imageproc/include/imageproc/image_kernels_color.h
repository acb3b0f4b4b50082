/* Colour-conversion entry points and kernels. */
#ifndef IMAGEPROC_IMAGE_KERNELS_COLOR_H
#define IMAGEPROC_IMAGE_KERNELS_COLOR_H
#endif
