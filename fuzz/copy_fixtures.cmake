# Copies the small pack fixtures of the loader tests into the seed folders: tar archives seed
# the tar walk and the pack loader, zip archives the zip resource. Large ones (the real zip
# bomb) are left out to keep the corpora small.
file(GLOB _tars ${FIXTURES}/*.tar)
file(GLOB _zips ${FIXTURES}/*.zip ${FIXTURES}/*.ZIP)
foreach(f IN LISTS _tars _zips)
  file(SIZE ${f} _size)
  if(_size GREATER 65536)
    continue()
  endif()
  get_filename_component(_name ${f} NAME)
  if(f MATCHES "\\.tar$")
    file(COPY ${f} DESTINATION ${SEEDS}/tar)
    file(COPY ${f} DESTINATION ${SEEDS}/pack)
  else()
    file(COPY ${f} DESTINATION ${SEEDS}/zip)
  endif()
endforeach()
