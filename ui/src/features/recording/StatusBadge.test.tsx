import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { StatusBadge } from './StatusBadge';

describe('StatusBadge', () => {
  it.each([
    ['connected', 'Attached', 'bg-green-50 text-green-700', 'bg-green-500'],
    ['recording', 'Recording', 'bg-purple-50 text-purple-700', 'bg-purple-500'],
    ['connecting', 'Attaching', 'bg-amber-50 text-amber-700', 'bg-amber-500 animate-pulse'],
    ['stopping', 'Stopping', 'bg-amber-50 text-amber-700', 'bg-amber-500 animate-pulse'],
    ['disconnected', 'Detached', 'bg-gray-100 text-gray-600', 'bg-gray-400'],
    ['failed', 'Detached', 'bg-gray-100 text-gray-600', 'bg-gray-400'],
    ['stopped', 'Detached', 'bg-gray-100 text-gray-600', 'bg-gray-400'],
    ['constructor', 'Detached', 'bg-gray-100 text-gray-600', 'bg-gray-400'],
    [undefined, 'Detached', 'bg-gray-100 text-gray-600', 'bg-gray-400'],
    [null, 'Detached', 'bg-gray-100 text-gray-600', 'bg-gray-400'],
  ])('status %s reads "%s"', (status, label, pillColours, dotColours) => {
    render(<StatusBadge status={status} />);
    const pill = screen.getByText(label);
    for (const name of pillColours.split(' ')) expect(pill.classList).toContain(name);
    const dot = pill.firstElementChild!;
    for (const name of dotColours.split(' ')) expect(dot.classList).toContain(name);
    if (!dotColours.includes('animate-pulse')) expect(dot.classList).not.toContain('animate-pulse');
  });
});
