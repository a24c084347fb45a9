! Scores the worked example through libtarnlow from Fortran: two variables of
! two levels, observations (0,0) (0,1) (1,1) (1,1), alpha = 1. Fortran passes
! every argument by address, which is how findLogMargLik takes them, so the
! interface needs no VALUE attribute. Stops with a non-zero code when the
! score is wrong, or when 1-based codes do not give NaN.
program worked_example
  use, intrinsic :: iso_c_binding, only: c_int32_t, c_double
  use, intrinsic :: ieee_arithmetic, only: ieee_is_nan
  implicit none

  interface
    subroutine findLogMargLik(data, numObs, numVars, numLevels, alpha, logMargLik) &
        bind(C, name="findLogMargLik")
      import :: c_int32_t, c_double
      integer(c_int32_t), intent(in) :: data(*)
      integer(c_int32_t), intent(in) :: numObs, numVars
      integer(c_int32_t), intent(in) :: numLevels(*)
      real(c_double), intent(in) :: alpha
      real(c_double), intent(out) :: logMargLik
    end subroutine findLogMargLik
  end interface

  ! Observation-major: data(2*i-1:2*i) is observation i. A Fortran array
  ! data(numVars, numObs) has the same layout.
  integer(c_int32_t), parameter :: data(2, 4) = reshape([0, 0, 0, 1, 1, 1, 1, 1], [2, 4])
  integer(c_int32_t), parameter :: numLevels(2) = [2, 2]
  real(c_double), parameter :: expected = -3.36037538714_c_double
  real(c_double) :: score

  call findLogMargLik(data, 4_c_int32_t, 2_c_int32_t, numLevels, 1.0_c_double, score)
  print '(a, es20.12)', 'log marginal likelihood:', score
  if (.not. abs(score - expected) < 5e-12_c_double) then
    print '(a)', 'wrong score'
    stop 1
  end if

  ! Codes counted from 1, as Fortran indices are, break the contract.
  call findLogMargLik(data + 1, 4_c_int32_t, 2_c_int32_t, numLevels, 1.0_c_double, score)
  if (.not. ieee_is_nan(score)) then
    print '(a)', '1-based codes did not give NaN'
    stop 1
  end if
  print '(a)', '1-based codes: NaN'
end program worked_example
