// Module unit of the image kernels; the kernels live in color/ and geometry/.
