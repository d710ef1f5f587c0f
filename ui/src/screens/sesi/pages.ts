// The sign-in pages, loaded together when the first of them opens.
export { AturPassword } from './AturPassword';
export { Daftar } from './Daftar';
export { LupaPassword } from './LupaPassword';
export { Masuk } from './Masuk';
export { Verifikasi } from './Verifikasi';
