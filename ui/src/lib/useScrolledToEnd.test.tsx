import { render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useScrolledToEnd } from './useScrolledToEnd';

function Log({ lines }: { lines: string[] }) {
  const box = useScrolledToEnd<HTMLDivElement>(lines);
  return (
    <main data-testid="page" style={{ overflowY: 'auto' }}>
      <div ref={box} data-testid="box" style={{ overflowY: 'auto' }}>
        {lines.map((line) => (
          <p key={line}>{line}</p>
        ))}
      </div>
    </main>
  );
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('useScrolledToEnd', () => {
  it('scrolls the box itself to its end on every change, and nothing around it', () => {
    // jsdom lays nothing out: give every element a height to scroll through.
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(480);
    const intoView = vi.fn();
    Element.prototype.scrollIntoView = intoView;

    const { getByTestId, rerender } = render(<Log lines={['one']} />);
    expect(getByTestId('box').scrollTop).toBe(480);

    getByTestId('box').scrollTop = 0;
    rerender(<Log lines={['one', 'two']} />);
    expect(getByTestId('box').scrollTop).toBe(480);
    expect(getByTestId('page').scrollTop).toBe(0);
    expect(intoView).not.toHaveBeenCalled();
  });
});
