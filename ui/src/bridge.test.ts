import { describe, expect, it } from 'vitest';
import { platformOf } from './bridge';

describe('platformOf', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', true, 'desktop-linux'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', true, 'desktop-macos'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', true, 'desktop-windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) Chrome/156.0', false, 'web'],
  ])('%s inside shell=%s is %s', (ua, inside, want) => expect(platformOf(ua, inside)).toBe(want));
});
