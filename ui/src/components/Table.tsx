// A table with sortable columns and pages. Cells show what the core formatted; a column sorts by
// its `sortValue` (else it cannot be sorted). Numbers sit right-aligned in tabular figures.
//
//   <Table caption="Pengguna" rows={users} rowKey={(u) => u.id} pageSize={20}
//          columns={[{ key: 'name', header: 'Nama', cell: (u) => u.name, sortValue: (u) => u.name }]}
//          empty={<EmptyState title="Belum ada pengguna" />} />
import type { ComponentChildren } from 'preact';
import { useMemo, useState } from 'preact/hooks';
import { Button } from './Button';

export interface Column<T> {
  key: string;
  header: string;
  cell: (row: T) => ComponentChildren;
  sortValue?: (row: T) => string | number;
  numeric?: boolean;
}

type Direction = 'ascending' | 'descending';

const collator = new Intl.Collator('id', { sensitivity: 'base', numeric: true });

export function sortRows<T>(rows: T[], column: Column<T> | undefined, dir: Direction): T[] {
  if (!column?.sortValue) return rows;
  const value = column.sortValue;
  const sign = dir === 'ascending' ? 1 : -1;
  return [...rows].sort((a, b) => {
    const x = value(a);
    const y = value(b);
    const c = typeof x === 'number' && typeof y === 'number' ? x - y : collator.compare(String(x), String(y));
    return sign * c;
  });
}

export function Table<T>(props: {
  caption: string;
  columns: Column<T>[];
  rows: T[];
  rowKey: (row: T) => string;
  pageSize?: number;
  initialSort?: { key: string; dir: Direction };
  empty?: ComponentChildren;
  testId?: string;
}) {
  const [sort, setSort] = useState(props.initialSort ?? null);
  const [page, setPage] = useState(0);
  const column = props.columns.find((c) => c.key === sort?.key);
  const sorted = useMemo(
    () => sortRows(props.rows, column, sort?.dir ?? 'ascending'),
    [props.rows, column, sort?.dir],
  );
  const size = props.pageSize ?? sorted.length;
  const pages = Math.max(1, Math.ceil(sorted.length / Math.max(size, 1)));
  const current = Math.min(page, pages - 1);
  const shown = size ? sorted.slice(current * size, current * size + size) : sorted;

  if (props.rows.length === 0 && props.empty) return <>{props.empty}</>;
  const toggle = (key: string) => {
    setSort((s) => ({ key, dir: s?.key === key && s.dir === 'ascending' ? 'descending' : 'ascending' }));
    setPage(0);
  };
  return (
    <div class="table-wrap" data-testid={props.testId}>
      <table class="table">
        <caption>{props.caption}</caption>
        <thead>
          <tr>
            {props.columns.map((c) => (
              <th
                key={c.key}
                scope="col"
                class={c.numeric ? 'angka' : undefined}
                aria-sort={sort?.key === c.key ? sort.dir : undefined}
              >
                {c.sortValue ? (
                  <button type="button" class="table-sort" onClick={() => toggle(c.key)}>
                    {c.header}
                    <span aria-hidden="true">{sort?.key === c.key ? (sort.dir === 'ascending' ? '▲' : '▼') : ''}</span>
                  </button>
                ) : (
                  c.header
                )}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {shown.map((row) => (
            <tr key={props.rowKey(row)} data-testid="table-row">
              {props.columns.map((c) => (
                <td key={c.key} class={c.numeric ? 'angka' : undefined}>
                  {c.cell(row)}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      {pages > 1 && (
        <nav class="table-paging" aria-label={'Halaman ' + props.caption}>
          <Button small disabled={current === 0} onClick={() => setPage(current - 1)}>
            Sebelumnya
          </Button>
          <span>
            Halaman {current + 1} dari {pages}
          </span>
          <Button small disabled={current >= pages - 1} onClick={() => setPage(current + 1)}>
            Berikutnya
          </Button>
        </nav>
      )}
    </div>
  );
}
