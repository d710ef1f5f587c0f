// The till's conversation with the core. The cart lives here, exactly as the core last answered
// it; every change is an op sent with that cart, and ops run one after another, so an op never
// leaves with a cart an earlier op is still changing (three quick scans of one barcode end as one
// line of three). The quote follows the cart, and the draft is stored a moment after each change.
//
//   const till = createTill({ toast: showTillToast });
//   await till.start();                 // a stored draft, else a fresh cart
//   till.edit({ kind: 'scan', text: '8998866200301' });
//   till.state.subscribe((s) => render(s.cart, s.quote));
import { call } from '../../commands';
import { messageOf } from '../../components/action';
import { createStore } from '../../lib/store';
import type { Cart, Quote, SheetView, TillOp, TillToast } from './types';

// How long after the last change the cart is stored as the draft.
export const DRAFT_DELAY_MS = 150;

export interface TillState {
  cart: Cart | null;
  quote: Quote | null;
  // The pilihan sheet the core asked for, with the item and unit it is for.
  sheet: SheetView | null;
}

export interface TillHooks {
  toast: (t: TillToast) => void;
}

export function cartIsEmpty(cart: Cart | null): boolean {
  return !cart || cart.lines.length === 0;
}

export function createTill(hooks: TillHooks) {
  const state = createStore<TillState>({ cart: null, quote: null, sheet: null });
  let chain: Promise<unknown> = Promise.resolve();
  // Steps queued that may change the cart; the quote waits for the last of them.
  let cartSteps = 0;
  let draftTimer: ReturnType<typeof setTimeout> | undefined;
  let draftReady = false;
  let stopped = false;

  const set = (part: Partial<TillState>) => state.set({ ...state.get(), ...part });
  const fail = (e: unknown) => hooks.toast({ kind: 'error', title: messageOf(e) });

  // Runs `work` after everything queued before it; a failure is shown and ends only this step.
  function serial<T>(work: () => Promise<T>, changesCart = false): Promise<T | null> {
    if (changesCart) cartSteps++;
    const run = chain.then(work).then(
      (v) => v,
      (e: unknown) => {
        fail(e);
        return null;
      },
    );
    chain = run.finally(() => {
      if (changesCart) cartSteps--;
    });
    return run;
  }

  async function quoteNow(): Promise<void> {
    const cart = state.get().cart;
    if (!cart) return;
    set({ quote: await call('till_quote', { cart }) });
  }

  function scheduleDraft(): void {
    if (!draftReady || stopped) return;
    clearTimeout(draftTimer);
    draftTimer = setTimeout(storeDraft, DRAFT_DELAY_MS);
  }

  // The cart is read when the store runs, behind any op still queued: a sale saved in the
  // meantime leaves an empty cart, and an empty cart removes the draft.
  function storeDraft(): void {
    draftTimer = undefined;
    void serial(async () => {
      const cart = state.get().cart;
      if (cart) await call('till_draft_store', { cart });
    });
  }

  // Takes a new cart from the core, then the quote of it (unless the answer carried one and no
  // op is waiting to change the cart again).
  async function adopt(cart: Cart, quote?: Quote): Promise<void> {
    const changed = JSON.stringify(cart) !== JSON.stringify(state.get().cart);
    set({ cart });
    if (changed) scheduleDraft();
    if (quote) set({ quote });
    else if (cartSteps <= 1) await quoteNow();
  }

  return {
    state,

    // A stored draft with lines comes back once; else a fresh cart.
    async start(): Promise<void> {
      await serial(async () => {
        const fresh = await call('till_new');
        set({ cart: fresh.cart });
        try {
          const restored = await call('till_draft_restore');
          restored.toasts?.forEach(hooks.toast);
          if (restored.cart) set({ cart: restored.cart });
        } catch (e) {
          fail(e);
        }
        draftReady = true;
        await quoteNow();
      });
    },

    // One op on the cart as it stands when the op's turn comes.
    edit(op: TillOp): Promise<{ sheet: SheetView | null; toast: TillToast | null } | null> {
      return serial(async () => {
        const cart = state.get().cart;
        if (!cart) return null;
        const answer = await call('till_edit', { cart, op });
        if (answer.toast) hooks.toast(answer.toast);
        await adopt(answer.cart, answer.quote);
        if (answer.sheet) set({ sheet: answer.sheet });
        return { sheet: answer.sheet ?? null, toast: answer.toast ?? null };
      }, true);
    },

    // Any other command that takes the current cart and may answer a new one (save, open bill,
    // park bill), in turn with the ops.
    withCart<T extends { cart?: Cart | null }>(work: (cart: Cart) => Promise<T>): Promise<T | null> {
      return serial(async () => {
        const cart = state.get().cart;
        if (!cart) return null;
        const answer = await work(cart);
        if (answer.cart) await adopt(answer.cart);
        return answer;
      }, true);
    },

    // The quote again for the same cart: promotions start and end by the clock.
    requote(): Promise<unknown> {
      return serial(quoteNow);
    },

    openSheet(sheet: SheetView | null): void {
      set({ sheet });
    },

    // Waits for everything queued so far.
    settled(): Promise<unknown> {
      return chain;
    },

    // Leaving the screen: a change still waiting for its draft is stored now.
    stop(): void {
      if (draftTimer !== undefined) {
        clearTimeout(draftTimer);
        storeDraft();
      }
      stopped = true;
    },
  };
}

export type Till = ReturnType<typeof createTill>;
