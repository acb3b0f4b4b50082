# The compiled-in networks, one unit name each: nets/<unit>_net.cpp and nets/<unit>_layout.h.
set(OV_HARDCODE_NETS pose eye_state occlusion detector antispoof verify)
