// A stand-in receipt printer on loopback for browser tests: every connection's bytes, in order
// of arrival. The program reaches it as a LAN printer when run with DRAVONA_TEST_PRINTER_LOOPBACK.
//
//   const printer = await startFakePrinter();
//   await invokeInPage(page, 'printer_pick', { lan: `127.0.0.1:${printer.port}` });
//   await expect.poll(() => printer.jobs.length).toBe(1);
//   await printer.close();
import { createServer, type Server } from 'node:net';

export interface FakePrinter {
  port: number;
  jobs: Buffer[];
  close: () => Promise<void>;
}

export function startFakePrinter(): Promise<FakePrinter> {
  const jobs: Buffer[] = [];
  const server: Server = createServer((socket) => {
    const parts: Buffer[] = [];
    socket.on('data', (d) => parts.push(d));
    socket.on('end', () => {
      jobs.push(Buffer.concat(parts));
      socket.end();
    });
  });
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      ok({ port, jobs, close: () => new Promise((done) => server.close(() => done())) });
    }),
  );
}
