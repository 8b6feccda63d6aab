# FFTW's single-precision library, the second reference of the FFT tests and
# the peer of the benchmarks: the imported target qsm_fftw3f, defined only
# where this configuration can link it (the i386 build usually finds the
# build machine's 64-bit library, which it cannot).
find_path(QSM_FFTW3_INCLUDE_DIR fftw3.h)
find_library(QSM_FFTW3F_LIBRARY fftw3f)
if(QSM_FFTW3_INCLUDE_DIR AND QSM_FFTW3F_LIBRARY)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_INCLUDES ${QSM_FFTW3_INCLUDE_DIR})
  set(CMAKE_REQUIRED_LIBRARIES ${QSM_FFTW3F_LIBRARY})
  check_cxx_source_compiles([[
    #include <fftw3.h>
    int main() { float x[8] = {}; fftwf_complex y[5];
      fftwf_plan p = fftwf_plan_dft_r2c_1d(8, x, y, FFTW_ESTIMATE);
      fftwf_destroy_plan(p); return 0; }]] QSM_FFTW3F_LINKS)
  unset(CMAKE_REQUIRED_INCLUDES)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(QSM_FFTW3F_LINKS)
    add_library(qsm_fftw3f INTERFACE IMPORTED GLOBAL)
    target_include_directories(qsm_fftw3f SYSTEM INTERFACE ${QSM_FFTW3_INCLUDE_DIR})
    target_link_libraries(qsm_fftw3f INTERFACE ${QSM_FFTW3F_LIBRARY})
  endif()
endif()
