// A figure typed at the till. It shows the core's text until the cashier types; what is typed
// goes to the core as typed, either with every key (`onType`) or once on Enter or leaving the
// field (`onApply`; Escape drops it). Left, the field shows the core's text again.
//
//   <CoreEntry shown={line.qtyText} aria-label="Jumlah" onApply={(text) => edit({ kind: 'qty', key, text })} />
//   <CoreEntry shown={payment.amountText} id="kasir-jumlah" onType={(text) => edit({ kind: 'entered', text })} />
import { useState } from 'preact/hooks';

interface Props {
  shown: string;
  onType?: (text: string) => void;
  onApply?: (text: string) => void;
  id?: string;
  class?: string;
  'aria-label'?: string;
  'data-testid'?: string;
  inputMode?: 'decimal' | 'numeric';
}

export function CoreEntry({ shown, onType, onApply, inputMode, ...rest }: Props) {
  const [text, setText] = useState<string | null>(null);
  const leave = () => {
    if (onApply && text !== null && text !== shown) onApply(text);
    setText(null);
  };
  return (
    <input
      {...rest}
      inputMode={inputMode ?? 'decimal'}
      autoComplete="off"
      value={text ?? shown}
      onFocus={(e) => {
        setText(shown);
        (e.target as HTMLInputElement).select();
      }}
      onInput={(e) => {
        const t = (e.target as HTMLInputElement).value;
        setText(t);
        onType?.(t);
      }}
      onKeyDown={(e) => {
        if (!onApply) return;
        if (e.key === 'Enter') {
          e.preventDefault();
          (e.target as HTMLInputElement).blur();
        } else if (e.key === 'Escape') {
          e.stopPropagation();
          setText(null);
          (e.target as HTMLInputElement).blur();
        }
      }}
      onBlur={leave}
    />
  );
}
